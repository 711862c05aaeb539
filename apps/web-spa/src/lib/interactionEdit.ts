import { fromLocalInput } from "./dates";
import { withEmptiedOnly } from "./editPayload";

export interface InteractionEditFields {
  time: string;
  channel: string;
  summary: string;
}

/**
 * What the interaction's edit form saves: the summary as typed, the local time as UTC text, and the
 * channel trimmed. "无" sends the channel as null, which empties it. An empty time throws before
 * anything is sent.
 */
export function interactionEditInput(f: InteractionEditFields, stored: Record<string, unknown> | undefined) {
  return withEmptiedOnly({ summary: f.summary, occurred_at: fromLocalInput(f.time), channel: f.channel.trim() || null }, stored);
}
