import { Unfinished } from "../components/Unfinished";

export default function ContactsList() {
  return <Unfinished title="联系人" />;
}
