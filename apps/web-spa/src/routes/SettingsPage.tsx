import { Unfinished } from "../components/Unfinished";

export default function SettingsPage() {
  return <Unfinished title="设置" />;
}
