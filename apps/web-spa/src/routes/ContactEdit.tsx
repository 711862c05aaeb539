import { Suspense, lazy, useState } from "react";
import { useNavigate, useParams } from "react-router-dom";
import { PageHeader } from "../components/PageHeader";
import { ContactForm, contactEditInput, type ContactFormValues } from "../components/people/ContactForm";
import type { Contact } from "../lib/adapter";
import { useContact, useContactWrites } from "../hooks/usePeople";
import { normalizeImportance } from "../lib/people/contactImportance";
import { errorText } from "../lib/errorText";
import { FIELD_ORDER, applyToForm } from "../lib/people/cardScan";
import { str } from "../lib/text";

const RescanCardModal = lazy(() => import("../components/people/RescanCardModal"));

function formOf(c: Contact): ContactFormValues {
  return {
    nickname: str(c.nickname),
    name: str(c.name),
    company: str(c.company),
    title: str(c.title),
    address: str(c.address),
    email: str(c.email),
    phone: str(c.phone),
    wechat: str(c.wechat),
    importance: normalizeImportance(c.importance),
    tagIds: (c.tags ?? []).map((t) => t.id),
  };
}

export default function ContactEdit() {
  const { id } = useParams();
  const writes = useContactWrites();
  const navigate = useNavigate();
  const q = useContact(id);
  // The form is filled once per visit; later reloads of the contact do not overwrite typing.
  const [initial, setInitial] = useState<ContactFormValues | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [rescanning, setRescanning] = useState(false);
  if (initial == null && q.data) setInitial(formOf(q.data));

  if (q.isError) {
    return (
      <div className="page">
        <div className="banner banner--error" role="alert">
          加载联系人失败: {errorText(q.error)}
        </div>
      </div>
    );
  }
  if (initial == null) return <div className="page muted">加载中</div>;
  return (
    <div className="page">
      <PageHeader title="编辑联系人" />
      <ContactForm
        initial={initial}
        placeholders={false}
        error={error}
        basicExtra={(update) => (
          <>
            <button type="button" className="btn" onClick={() => setRescanning(true)}>
              📷 重新拍名片
            </button>
            {rescanning && q.data ? (
              <Suspense fallback={null}>
                <RescanCardModal
                  contact={q.data}
                  onClose={() => setRescanning(false)}
                  onConfirm={async ({ picked, scanned }) => {
                    // Only the form changes here; saving stays with the form's own button.
                    update((v) =>
                      applyToForm(
                        v,
                        scanned,
                        FIELD_ORDER.filter((f) => picked[f]),
                      ),
                    );
                    setRescanning(false);
                  }}
                />
              </Suspense>
            ) : null}
          </>
        )}
        onSubmit={async (v) => {
          setError(null);
          try {
            await writes.update({ id, ...contactEditInput(v, initial, q.data) });
            navigate("/contacts");
          } catch (e) {
            setError(errorText(e));
          }
        }}
      />
    </div>
  );
}
