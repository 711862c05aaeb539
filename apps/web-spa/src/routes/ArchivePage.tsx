import { Unfinished } from "../components/Unfinished";

export default function ArchivePage() {
  return <Unfinished title="归档" />;
}
