import { useMemo } from "react";
import { useAdapter } from "../lib/adapter/context";
import { useWriteThenStale } from "./useMarkStale";
import { avatarUrlFor } from "../lib/people/avatar";

/** The address a contact's avatar is served under by the files scheme, or null without one. */
export function useAvatarUrl(contact: { readonly avatar_storage_key?: unknown } | null | undefined): string | null {
  const adapter = useAdapter();
  return avatarUrlFor(contact, { baseUrl: adapter.baseUrl });
}

/** Writes of a contact's avatar. */
export function useAvatarWrites() {
  const write = useWriteThenStale();
  return useMemo(
    () => ({
      /**
       * Stores the picture as the contact's avatar. The new key arrives with the contact read again,
       * and with it a new address: this answers once that read is done.
       */
      upload: (contactId: string, picture: Blob) =>
        write("contact", async (a) =>
          a.media.upload({
            kind: "avatar",
            owner_type: "contact",
            owner_id: contactId,
            bytes: new Uint8Array(await picture.arrayBuffer()),
            mime: picture.type || "image/webp",
            filename: "avatar.webp",
          }),
        ),
    }),
    [write],
  );
}
