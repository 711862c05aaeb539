// Failed calls as the back end gives them (recorded through the bridge by e2e/recordAnswers.mjs),
// turned into what the shell's page object rejects with.
import recorded from "./testdata/backendAnswers.json";
import { kindedError, type ErrorKind, type KindedError } from "./errorText";

type Recorded = { text: string; kind: string };

function rejection(f: Recorded): KindedError {
  return kindedError(f.text, f.kind as ErrorKind);
}

const f = recorded.failures;

/** write_md_file guarded by a time the file on disk no longer has. */
export const changedOnDisk = (): KindedError => rejection(f.write_md_file.changed_on_disk);
/** write_md_file aimed at a folder. */
export const notAFile = (): KindedError => rejection(f.write_md_file.not_a_file);
/** get_contact of an id no contact has. */
export const contactMissing = (): KindedError => rejection(f.get_contact.missing);
/** cloud_sync_now with no cloud account linked. */
export const notLinked = (): KindedError => rejection(f.cloud_sync_now.not_linked);
/** list_settings without its user_id. */
export const argumentMissing = (): KindedError => rejection(f.list_settings.no_user_id);
/** A command the back end does not have. */
export const unknownCommand = (): KindedError => rejection(f.no_such_command.unknown);
