import { Unfinished } from "../components/Unfinished";

export default function ActionEdit() {
  return <Unfinished title="编辑待办" />;
}
