import { Unfinished } from "../components/Unfinished";

export default function ContactEdit() {
  return <Unfinished title="编辑联系人" />;
}
