import { Unfinished } from "../components/Unfinished";

export default function Tags() {
  return <Unfinished title="标签" />;
}
