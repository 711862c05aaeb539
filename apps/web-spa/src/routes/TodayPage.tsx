import { Unfinished } from "../components/Unfinished";

export default function TodayPage() {
  return <Unfinished title="今天" />;
}
