import { Suspense, lazy, useState } from "react";
import { useNavigate } from "react-router-dom";
import { PageHeader } from "../components/PageHeader";
import { ContactForm, contactFormInput, emptyContactForm } from "../components/people/ContactForm";
import { useUserId } from "../hooks/useLocalUser";
import { useContactWrites } from "../hooks/usePeople";
import { errorText } from "../lib/errorText";
import { applyToForm } from "../lib/people/cardScan";

// The scanner loads when this screen is first opened, not with the page.
const CardScanner = lazy(() => import("../components/people/CardScanner"));

export default function ContactNew() {
  const writes = useContactWrites();
  const userId = useUserId();
  const navigate = useNavigate();
  const [error, setError] = useState<string | null>(null);
  if (userId == null) return <div className="page muted">正在加载用户…</div>;
  return (
    <div className="page">
      <PageHeader title="新建联系人" subtitle="把一个最近见过的人加进你的人脉网络" />
      <ContactForm
        initial={emptyContactForm}
        placeholders
        error={error}
        above={(update) => (
          <Suspense fallback={null}>
            <CardScanner onApply={(fields) => update((v) => applyToForm(v, fields))} />
          </Suspense>
        )}
        onSubmit={async (v) => {
          setError(null);
          try {
            const c = await writes.create(contactFormInput(v));
            navigate(`/contacts/${encodeURIComponent(c.id)}`);
          } catch (e) {
            setError(errorText(e));
          }
        }}
      />
    </div>
  );
}
