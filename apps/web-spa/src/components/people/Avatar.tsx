import { useEffect, useState } from "react";
import { avatarColor, avatarFontSize, avatarInitials } from "../../lib/people/avatar";

/** A round badge: the picture when there is one that loads, else the initials on a coloured disc. */
export function Avatar({ src, name, size = 40, title }: { src?: string | null; name: string; size?: number; title?: string }) {
  const [failed, setFailed] = useState(false);
  useEffect(() => setFailed(false), [src]);
  const showImage = !!src && !failed;
  return (
    <span
      className="avatar"
      role="img"
      aria-label={name}
      title={title ?? name}
      style={{
        width: size,
        height: size,
        borderRadius: "50%",
        background: avatarColor(name),
        color: "#fff",
        fontWeight: 600,
        fontSize: avatarFontSize(size),
        display: "inline-flex",
        alignItems: "center",
        justifyContent: "center",
        overflow: "hidden",
        flex: "none",
        lineHeight: 1,
      }}
    >
      {showImage ? (
        <img
          src={src!}
          alt={name}
          onError={() => setFailed(true)}
          style={{ width: "100%", height: "100%", objectFit: "cover", display: "block" }}
        />
      ) : (
        avatarInitials(name)
      )}
    </span>
  );
}

/** The current picture shown large; a click outside it closes the view. */
export function AvatarViewModal({ src, alt, onClose }: { src: string; alt: string; onClose: () => void }) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && onClose();
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);
  return (
    <div
      className="overlay-backdrop avatar-view"
      role="dialog"
      aria-label={alt}
      onClick={onClose}
      style={{ display: "flex", alignItems: "center", justifyContent: "center" }}
    >
      <img
        src={src}
        alt={alt}
        onClick={(e) => e.stopPropagation()}
        style={{ width: "min(288px, 80vw)", aspectRatio: "1 / 1", borderRadius: "50%", objectFit: "cover" }}
      />
    </div>
  );
}
