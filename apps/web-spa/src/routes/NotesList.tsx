import { Unfinished } from "../components/Unfinished";

export default function NotesList() {
  return <Unfinished title="笔记" />;
}
