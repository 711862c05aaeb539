import { Unfinished } from "../components/Unfinished";

export default function SearchPage() {
  return <Unfinished title="搜索" />;
}
