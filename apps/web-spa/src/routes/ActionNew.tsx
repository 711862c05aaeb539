import { Unfinished } from "../components/Unfinished";

export default function ActionNew() {
  return <Unfinished title="新建待办" />;
}
