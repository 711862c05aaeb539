import { Unfinished } from "../components/Unfinished";

export default function ProjectDetail() {
  return <Unfinished title="项目详情" />;
}
