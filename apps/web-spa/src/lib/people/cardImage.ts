// Preparing a picked card photo for recognition: refuse what the server would refuse, shrink a
// large wide photo, and read it as a data URL. The drawing steps are passed in so that the rules
// can be tested without a browser's image decoder.
import { errorText } from "../errorText";
import { DOWNSAMPLE_QUALITY, DOWNSAMPLE_SIZE, MAX_OCR_SIZE, TOO_LARGE_TEXT, downsampledSize } from "./cardScan";

export interface ImageTools {
  /** The picture's pixel size; rejects with "image load failed" when it cannot be decoded. */
  measure(file: Blob): Promise<{ width: number; height: number; image: unknown }>;
  /** The picture drawn at the given size and encoded in `type`, or null when encoding gives nothing. */
  encode(image: unknown, width: number, height: number, type: string, quality: number): Promise<Blob | null>;
  readDataUrl(file: Blob): Promise<string>;
}

export class PrepareError extends Error {}

/** The file to send: the picked one, or its shrunk copy. Throws a PrepareError with the text to show. */
export async function shrinkForUpload(file: File, tools: ImageTools): Promise<File> {
  if (file.size > MAX_OCR_SIZE) throw new PrepareError(TOO_LARGE_TEXT);
  if (file.size <= DOWNSAMPLE_SIZE) return file;
  const { width, height, image } = await tools.measure(file);
  const size = downsampledSize(width, height);
  if (!size) return file;
  const blob = await tools.encode(image, size.width, size.height, file.type, DOWNSAMPLE_QUALITY);
  if (!blob) throw new PrepareError("downsample failed");
  return new File([blob], file.name, { type: file.type });
}

export const browserImageTools: ImageTools = {
  measure(file) {
    return new Promise((resolve, reject) => {
      const url = URL.createObjectURL(file);
      const img = new Image();
      img.onload = () => {
        URL.revokeObjectURL(url);
        resolve({ width: img.naturalWidth, height: img.naturalHeight, image: img });
      };
      img.onerror = () => {
        URL.revokeObjectURL(url);
        reject(new PrepareError("image load failed"));
      };
      img.src = url;
    });
  },
  encode(image, width, height, type, quality) {
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    const ctx = canvas.getContext("2d");
    if (!ctx) return Promise.reject(new PrepareError("canvas unavailable"));
    ctx.drawImage(image as CanvasImageSource, 0, 0, width, height);
    return new Promise((resolve) => canvas.toBlob((b) => resolve(b), type, quality));
  },
  readDataUrl(file) {
    return new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(String(reader.result));
      reader.onerror = () => reject(new PrepareError(errorText(reader.error ?? "read failed")));
      reader.readAsDataURL(file);
    });
  },
};
