import { useMemo } from "react";
import { useAdapter } from "../lib/adapter/context";

/** The shell's file dialogs; each answers null when the user cancels. */
export function useFileDialogs() {
  const adapter = useAdapter();
  return useMemo(
    () => ({
      chooseOpenPath: (): Promise<string | null> => adapter.md.openDialog(),
      chooseSavePath: (defaultName?: string | null, folder?: string | null): Promise<string | null> =>
        adapter.md.saveDialog(defaultName, folder),
    }),
    [adapter],
  );
}
