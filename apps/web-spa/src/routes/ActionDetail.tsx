import { Unfinished } from "../components/Unfinished";

export default function ActionDetail() {
  return <Unfinished title="待办详情" />;
}
