import { Unfinished } from "../components/Unfinished";

export default function NoteDetail() {
  return <Unfinished title="笔记详情" />;
}
