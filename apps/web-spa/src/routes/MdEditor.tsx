import { Unfinished } from "../components/Unfinished";

export default function MdEditor() {
  return <Unfinished title="Markdown 编辑器" />;
}
