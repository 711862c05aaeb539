import { Unfinished } from "../components/Unfinished";

export default function InteractionDetail() {
  return <Unfinished title="互动详情" />;
}
