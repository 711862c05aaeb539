import { Unfinished } from "../components/Unfinished";

export default function ProjectNew() {
  return <Unfinished title="新建项目" />;
}
