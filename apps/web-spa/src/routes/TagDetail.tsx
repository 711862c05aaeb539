import { Unfinished } from "../components/Unfinished";

export default function TagDetail() {
  return <Unfinished title="标签详情" />;
}
