import { fromLocalInput } from "../dates";
import { editPayload } from "../editPayload";

/** The channels offered when an interaction is logged or edited; the stored channel is free text. */
export const INTERACTION_CHANNELS: readonly string[] = ["微信", "电话", "邮件", "见面"];

/** The edit form's choices: a stored channel outside the list stays choosable, after the others. */
export function channelChoicesWith(current: string): readonly string[] {
  return INTERACTION_CHANNELS.includes(current) || current === "" ? INTERACTION_CHANNELS : [...INTERACTION_CHANNELS, current];
}

export interface InteractionEditFields {
  time: string;
  channel: string;
  summary: string;
}

const payload = (f: InteractionEditFields) => ({
  summary: f.summary,
  occurred_at: fromLocalInput(f.time),
  channel: f.channel.trim() || null,
});

/**
 * What the interaction's edit form saves, of the fields the person changed since the form opened
 * (`opened`): the summary as typed, the local time as UTC text, and the channel trimmed. "无" sends
 * the channel as null, which empties it. An emptied time throws before anything is sent.
 */
export function interactionEditInput(f: InteractionEditFields, opened: InteractionEditFields, stored: object | undefined) {
  let untouched = {};
  try {
    untouched = payload(opened);
  } catch {
    // A stored time the form could not show: whatever the field holds now goes.
  }
  return editPayload(payload(f), untouched, stored);
}
