import { useRef, useState } from "react";
import { useAvatarUrl, useAvatarWrites } from "../../hooks/useAvatar";
import { contactDisplayName } from "../../lib/people/avatar";
import { avatarBg } from "../../lib/people/contactColor";
import { Avatar, AvatarViewModal } from "./Avatar";
import { AvatarCropModal } from "./AvatarCropModal";
import { errorText } from "../../lib/errorText";

export const AVATAR_FILE_TYPES = "image/png,image/jpeg,image/webp,image/gif";

type AvatarContact = { id?: string; nickname?: string | null; name?: string | null; avatar_storage_key?: string | null };

/** The contact detail screen's picture with its replace button. */
export function ContactAvatarBlock({ contact, onUploaded }: { contact: AvatarContact; onUploaded?: () => void }) {
  const avatar = useAvatarWrites();
  const name = contactDisplayName(contact);
  const url = useAvatarUrl(contact);
  const picker = useRef<HTMLInputElement>(null);
  const [file, setFile] = useState<File | null>(null);
  const [viewing, setViewing] = useState(false);
  const [uploading, setUploading] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const upload = async (picture: Blob) => {
    setFile(null);
    setUploading(true);
    setError(null);
    try {
      if (picture.size === 0) {
        setError("裁剪结果为空，请重新选择图片");
        return;
      }
      await avatar.upload(contact.id!, picture);
      onUploaded?.();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setUploading(false);
    }
  };

  return (
    <div className="contact-avatar" style={{ display: "flex", flexDirection: "column", alignItems: "center", gap: 8 }}>
      <div
        className="contact-avatar__frame"
        title={url ? "点击查看大图" : ""}
        onClick={() => url && setViewing(true)}
        style={{ padding: 3, borderRadius: "50%", background: avatarBg(name), cursor: url ? "zoom-in" : "default" }}
      >
        <Avatar src={url} name={name} size={88} />
      </div>
      <input
        ref={picker}
        type="file"
        accept={AVATAR_FILE_TYPES}
        hidden
        data-testid="avatar-file"
        onChange={(e) => {
          const f = e.target.files?.[0] ?? null;
          e.target.value = "";
          if (f && contact.id) setFile(f);
        }}
      />
      <button type="button" className="btn btn--small" disabled={uploading} onClick={() => picker.current?.click()}>
        {uploading ? "上传中…" : "更换头像"}
      </button>
      {error && (
        <span role="alert" style={{ color: "#dc2626", fontSize: 13 }}>
          {error}
        </span>
      )}
      {file && <AvatarCropModal file={file} onCancel={() => setFile(null)} onConfirm={(b) => void upload(b)} />}
      {viewing && url && <AvatarViewModal src={url} alt={name} onClose={() => setViewing(false)} />}
    </div>
  );
}
