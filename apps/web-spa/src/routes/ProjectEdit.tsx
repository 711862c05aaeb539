import { Unfinished } from "../components/Unfinished";

export default function ProjectEdit() {
  return <Unfinished title="编辑项目" />;
}
