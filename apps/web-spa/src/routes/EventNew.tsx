import { Unfinished } from "../components/Unfinished";

export default function EventNew() {
  return <Unfinished title="新建日程" />;
}
