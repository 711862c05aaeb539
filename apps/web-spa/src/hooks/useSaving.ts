import { useState } from "react";

/**
 * A form's save: `saving` while the write runs and the failure it ended with, cleared when the next
 * save starts. `run` never throws; `onError` sees a failure before the form shows it.
 */
export function useSaving() {
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<unknown>(null);
  const run = async (work: () => Promise<void>, onError?: (e: unknown) => void) => {
    setSaving(true);
    setError(null);
    try {
      await work();
    } catch (e) {
      onError?.(e);
      setError(e);
    } finally {
      setSaving(false);
    }
  };
  return { saving, error, run };
}
