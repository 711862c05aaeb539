import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type TouchEvent as ReactTouchEvent } from "react";
import {
  centredPan,
  clampPan,
  clampZoom,
  CROP_CENTER,
  CROP_RADIUS,
  cropSquare,
  fitScale,
  OUTPUT_SIZE,
  pinchPan,
  STAGE,
  wheelZoom,
  zoomAroundRing,
  type Pan,
} from "../../lib/people/avatar";

function toBlob(canvas: HTMLCanvasElement, type: string, quality?: number): Promise<Blob | null> {
  return new Promise((resolve) => {
    try {
      canvas.toBlob((b) => resolve(b), type, quality);
    } catch {
      resolve(null);
    }
  });
}

/** Places a chosen picture under a round frame; confirming yields a 256 × 256 square. */
export function AvatarCropModal({ file, onCancel, onConfirm }: { file: File; onCancel: () => void; onConfirm: (picture: Blob) => void }) {
  const [url, setUrl] = useState<string | null>(null);
  const [natural, setNatural] = useState<{ w: number; h: number } | null>(null);
  const [broken, setBroken] = useState(false);
  const [zoom, setZoomState] = useState(1);
  // The zoom as last set, ahead of the render that shows it: wheel events can come faster than
  // renders, and each must zoom from where the one before left off.
  const zoomNow = useRef(1);
  const setZoom = (z: number) => {
    zoomNow.current = z;
    setZoomState(z);
  };
  const [pan, setPan] = useState<Pan>({ x: 0, y: 0 });
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const imgRef = useRef<HTMLImageElement | null>(null);
  const drag = useRef<{ x: number; y: number; pan: Pan } | null>(null);
  const pinch = useRef<{ dist: number; zoom: number; pan: Pan; mid: Pan } | null>(null);

  useEffect(() => {
    const u = URL.createObjectURL(file);
    setUrl(u);
    setNatural(null);
    setBroken(false);
    return () => URL.revokeObjectURL(u);
  }, [file]);

  // Zoom 1 fits the picture to the circle, whatever its size.
  const fit = natural ? fitScale(natural.w, natural.h) : 1;
  const w = (natural?.w ?? 0) * fit * zoom;
  const h = (natural?.h ?? 0) * fit * zoom;

  const setZoomAroundRing = (next: (from: number) => number) => {
    if (!natural) return;
    const from = zoomNow.current;
    const nz = clampZoom(next(from));
    setZoom(nz);
    setPan((p) => clampPan(zoomAroundRing(p, from, nz), natural.w * fit * nz, natural.h * fit * nz));
  };
  const reset = () => {
    if (!natural) return;
    setZoom(1);
    setPan(centredPan(natural.w * fit, natural.h * fit));
  };

  const onPointerDown = (e: ReactPointerEvent) => {
    if (e.pointerType === "touch") return;
    drag.current = { x: e.clientX, y: e.clientY, pan };
    (e.target as Element).setPointerCapture?.(e.pointerId);
  };
  const onPointerMove = (e: ReactPointerEvent) => {
    const d = drag.current;
    if (!d || e.pointerType === "touch") return;
    setPan(clampPan({ x: d.pan.x + e.clientX - d.x, y: d.pan.y + e.clientY - d.y }, w, h));
  };
  const onPointerUp = () => {
    drag.current = null;
  };

  const stagePoint = (t: { clientX: number; clientY: number }, el: Element): Pan => {
    const r = el.getBoundingClientRect();
    return { x: t.clientX - r.left, y: t.clientY - r.top };
  };
  const onTouchStart = (e: ReactTouchEvent) => {
    const el = e.currentTarget;
    if (e.touches.length === 1) {
      drag.current = { x: e.touches[0].clientX, y: e.touches[0].clientY, pan };
      pinch.current = null;
    } else if (e.touches.length === 2) {
      const a = stagePoint(e.touches[0], el);
      const b = stagePoint(e.touches[1], el);
      drag.current = null;
      pinch.current = {
        dist: Math.hypot(a.x - b.x, a.y - b.y) || 1,
        zoom,
        pan,
        mid: { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 },
      };
    }
  };
  const onTouchMove = (e: ReactTouchEvent) => {
    if (!natural) return;
    const el = e.currentTarget;
    if (e.touches.length === 1 && drag.current) {
      const d = drag.current;
      setPan(clampPan({ x: d.pan.x + e.touches[0].clientX - d.x, y: d.pan.y + e.touches[0].clientY - d.y }, w, h));
    } else if (e.touches.length === 2 && pinch.current) {
      const a = stagePoint(e.touches[0], el);
      const b = stagePoint(e.touches[1], el);
      const p = pinch.current;
      const nz = clampZoom((p.zoom * Math.hypot(a.x - b.x, a.y - b.y)) / p.dist);
      const mid = { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
      setZoom(nz);
      setPan(clampPan(pinchPan({ pan: p.pan, zoom: p.zoom, mid: p.mid }, nz, mid), natural.w * fit * nz, natural.h * fit * nz));
    }
  };
  const onTouchEnd = () => {
    drag.current = null;
    pinch.current = null;
  };

  const confirm = async () => {
    const img = imgRef.current;
    if (!natural || !img) return;
    setBusy(true);
    setFailure(null);
    try {
      const { sx, sy, side } = cropSquare(pan, fit * zoom, natural.w, natural.h);
      const canvas = document.createElement("canvas");
      canvas.width = OUTPUT_SIZE;
      canvas.height = OUTPUT_SIZE;
      const ctx = canvas.getContext("2d");
      if (!ctx) return;
      ctx.imageSmoothingEnabled = true;
      ctx.imageSmoothingQuality = "high";
      ctx.drawImage(img, sx, sy, side, side, 0, 0, OUTPUT_SIZE, OUTPUT_SIZE);
      let blob = await toBlob(canvas, "image/webp", 0.85);
      if (!blob || blob.type !== "image/webp") blob = (await toBlob(canvas, "image/png")) ?? blob;
      if (!blob) {
        setFailure("图片处理失败，请换一张 JPG/PNG/WebP 图片重试");
        return;
      }
      onConfirm(blob);
    } finally {
      setBusy(false);
    }
  };

  // The bright copy is cut to the ring: the circle is placed in the picture's own box, which the pan moves.
  const circle = `circle(${CROP_RADIUS}px at ${CROP_CENTER - pan.x}px ${CROP_CENTER - pan.y}px)`;
  const imageStyle = {
    position: "absolute" as const,
    left: pan.x,
    top: pan.y,
    width: w,
    height: h,
    maxWidth: "none",
    userSelect: "none" as const,
    pointerEvents: "none" as const,
  };

  return (
    <div className="overlay-backdrop" onClick={onCancel} style={{ display: "flex", alignItems: "center", justifyContent: "center" }}>
      <div
        className="overlay-dialog avatar-crop"
        role="dialog"
        aria-modal="true"
        aria-label="调整头像"
        onClick={(e) => e.stopPropagation()}
        style={{ width: "auto", maxWidth: "none" }}
      >
        <h2>调整头像</h2>
        <p style={{ margin: "4px 0 8px", color: "#64748b", fontSize: 13 }}>拖动图片调整位置，滚轮或双指捏合缩放。</p>
        <div
          className="avatar-crop__stage"
          data-testid="avatar-crop-stage"
          style={{
            position: "relative",
            width: STAGE,
            height: STAGE,
            background: "#0f172a",
            overflow: "hidden",
            touchAction: "none",
            cursor: "grab",
          }}
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={onPointerUp}
          onPointerCancel={onPointerUp}
          onWheel={(e) => setZoomAroundRing((z) => wheelZoom(z, e.deltaY))}
          onTouchStart={onTouchStart}
          onTouchMove={onTouchMove}
          onTouchEnd={onTouchEnd}
        >
          {url && (
            <img
              ref={imgRef}
              src={url}
              alt=""
              draggable={false}
              onLoad={(e) => {
                const el = e.currentTarget;
                const nw = el.naturalWidth;
                const nh = el.naturalHeight;
                setNatural({ w: nw, h: nh });
                setZoom(1);
                setPan(centredPan(nw * fitScale(nw, nh), nh * fitScale(nw, nh)));
              }}
              onError={() => setBroken(true)}
              style={{ ...imageStyle, filter: "brightness(0.45)", visibility: natural ? "visible" : "hidden" }}
            />
          )}
          {url && natural && <img src={url} alt="" draggable={false} style={{ ...imageStyle, clipPath: circle }} />}
          {natural && (
            <div
              aria-hidden="true"
              style={{
                position: "absolute",
                left: CROP_CENTER - CROP_RADIUS,
                top: CROP_CENTER - CROP_RADIUS,
                width: CROP_RADIUS * 2,
                height: CROP_RADIUS * 2,
                borderRadius: "50%",
                boxShadow: "0 0 0 2px rgba(255, 255, 255, 0.9)",
                pointerEvents: "none",
              }}
            />
          )}
          {!natural && (
            <div
              style={{ position: "absolute", inset: 0, display: "flex", alignItems: "center", justifyContent: "center", color: "#e2e8f0" }}
            >
              {broken ? "图片读取失败，请换一张 JPG/PNG/WebP 试试" : "正在加载图片…"}
            </div>
          )}
        </div>
        <div style={{ display: "flex", alignItems: "center", gap: 8, marginTop: 8 }}>
          <button
            type="button"
            className="btn btn--small"
            aria-label="缩小"
            onClick={() => setZoomAroundRing((z) => z - 0.1)}
            disabled={!natural}
          >
            −
          </button>
          <input
            type="range"
            min={1}
            max={4}
            step={0.01}
            value={zoom}
            aria-label="缩放"
            disabled={!natural}
            onChange={(e) => {
              const v = Number(e.target.value);
              setZoomAroundRing(() => v);
            }}
          />
          <button
            type="button"
            className="btn btn--small"
            aria-label="放大"
            onClick={() => setZoomAroundRing((z) => z + 0.1)}
            disabled={!natural}
          >
            +
          </button>
          <button type="button" className="btn btn--small" onClick={reset} disabled={!natural}>
            重置
          </button>
        </div>
        {failure && (
          <div role="alert" style={{ color: "#dc2626", fontSize: 13 }}>
            {failure}
          </div>
        )}
        <div style={{ display: "flex", justifyContent: "flex-end", gap: 8, marginTop: 8 }}>
          <button type="button" className="btn" onClick={onCancel} disabled={busy}>
            取消
          </button>
          <button type="button" className="btn btn--primary" onClick={() => void confirm()} disabled={busy || !natural}>
            {busy ? "处理中…" : "保存头像"}
          </button>
        </div>
      </div>
    </div>
  );
}
