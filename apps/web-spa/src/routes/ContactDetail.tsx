import { Unfinished } from "../components/Unfinished";

export default function ContactDetail() {
  return <Unfinished title="联系人详情" />;
}
