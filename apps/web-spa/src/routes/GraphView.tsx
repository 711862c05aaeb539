import { Unfinished } from "../components/Unfinished";

export default function GraphView() {
  return <Unfinished title="关系图" />;
}
