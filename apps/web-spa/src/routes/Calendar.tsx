import { Unfinished } from "../components/Unfinished";

export default function Calendar() {
  return <Unfinished title="日程" />;
}
