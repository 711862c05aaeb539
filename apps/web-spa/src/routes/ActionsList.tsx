import { Unfinished } from "../components/Unfinished";

export default function ActionsList() {
  return <Unfinished title="待办" />;
}
