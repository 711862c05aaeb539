import { Unfinished } from "../components/Unfinished";

export default function EventEdit() {
  return <Unfinished title="编辑日程" />;
}
