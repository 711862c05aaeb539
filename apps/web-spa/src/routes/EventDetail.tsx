import { Unfinished } from "../components/Unfinished";

export default function EventDetail() {
  return <Unfinished title="日程详情" />;
}
