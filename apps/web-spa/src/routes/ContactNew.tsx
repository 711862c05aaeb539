import { Suspense, lazy, useState } from "react";
import { useNavigate } from "react-router-dom";
import { useQueryClient } from "@tanstack/react-query";
import { PageHeader } from "../components/PageHeader";
import { ContactForm, contactFormInput, emptyContactForm } from "../components/ContactForm";
import { useAdapter } from "../lib/adapter/context";
import { useUserId } from "../hooks/useLocalUser";
import { errorText } from "../lib/errorText";
import { applyToForm } from "../lib/cardScan";
import { markStale } from "../lib/queryKeys";

// The scanner loads when this screen is first opened, not with the page.
const CardScanner = lazy(() => import("../components/CardScanner"));

export default function ContactNew() {
  const adapter = useAdapter();
  const client = useQueryClient();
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
            const c = await adapter.contacts.create({ user_id: userId, ...contactFormInput(v) });
            await markStale(client, userId, "contact");
            navigate(`/contacts/${encodeURIComponent(c.id)}`);
          } catch (e) {
            setError(errorText(e));
          }
        }}
      />
    </div>
  );
}
