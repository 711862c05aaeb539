import { Unfinished } from "../components/Unfinished";

export default function ContactNew() {
  return <Unfinished title="新建联系人" />;
}
