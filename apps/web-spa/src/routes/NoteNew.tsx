import { Unfinished } from "../components/Unfinished";

export default function NoteNew() {
  return <Unfinished title="新建笔记" />;
}
