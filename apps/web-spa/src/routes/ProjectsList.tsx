import { Unfinished } from "../components/Unfinished";

export default function ProjectsList() {
  return <Unfinished title="项目" />;
}
