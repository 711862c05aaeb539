export const AVATAR_GRADIENTS = [
  "linear-gradient(135deg, #6366f1, #3b82f6)",
  "linear-gradient(135deg, #ec4899, #f43f5e)",
  "linear-gradient(135deg, #10b981, #14b8a6)",
  "linear-gradient(135deg, #f59e0b, #ef4444)",
  "linear-gradient(135deg, #8b5cf6, #6366f1)",
  "linear-gradient(135deg, #06b6d4, #3b82f6)",
] as const;

export function avatarBg(name: string): string {
  let h = 0;
  for (let i = 0; i < name.length; i++) h = (Math.imul(h, 31) + name.charCodeAt(i)) | 0;
  return AVATAR_GRADIENTS[Math.abs(h) % 6];
}

/** The name a contact is shown by: nickname, else name, else the fallback ("?" unless given). */
export function displayName(c: { nickname?: string | null; name?: string | null } | null | undefined, fallback = "?"): string {
  return c?.nickname || c?.name || fallback;
}
