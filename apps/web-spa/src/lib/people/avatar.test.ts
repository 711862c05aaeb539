import { describe, expect, it } from "vitest";
import {
  avatarColor,
  avatarFontSize,
  avatarInitials,
  avatarUrlFor,
  centredPan,
  clampPan,
  CROP_CENTER,
  cropSquare,
  fitScale,
  pinchPan,
  wheelZoom,
  zoomAroundRing,
} from "./avatar";

describe("avatar badge", () => {
  const initials: Array<[string, string]> = [
    ["", "?"],
    ["   ", "?"],
    ["z", "Z"],
    [" alice ", "AL"],
    ["张三丰", "张三"],
    ["😀x", "😀X"],
  ];
  it.each(initials)("initials of %j are %j", (name, out) => expect(avatarInitials(name)).toBe(out));

  it("colour is a stable hue from the name", () => {
    expect(avatarColor("")).toBe("hsl(0, 55%, 45%)");
    expect(avatarColor("a")).toBe("hsl(97, 55%, 45%)");
    // 31-fold hashing wraps to a negative number for long names; the hue stays in range.
    const long = avatarColor("这是一个很长很长很长的名字用来溢出");
    const hue = Number(/hsl\((\d+),/.exec(long)![1]);
    expect(hue).toBeGreaterThanOrEqual(0);
    expect(hue).toBeLessThan(360);
  });

  it("font size never drops below 10", () => {
    expect(avatarFontSize(18)).toBe(10);
    expect(avatarFontSize(40)).toBe(16);
    expect(avatarFontSize(88)).toBe(35);
  });
});

describe("avatarUrlFor", () => {
  it("is null without a key", () => {
    expect(avatarUrlFor({})).toBeNull();
    expect(avatarUrlFor({ avatar_storage_key: "" })).toBeNull();
    expect(avatarUrlFor(null)).toBeNull();
  });
  it("joins the base without its trailing slashes and versions by the key", () => {
    const key = "local-default/avatar/contact/c1/a b.webp";
    const url = avatarUrlFor({ avatar_storage_key: key }, { baseUrl: "lumaret-files://localhost//" })!;
    expect(url.startsWith("lumaret-files://localhost/files/local-default/avatar/contact/c1/a b.webp?v=")).toBe(true);
    expect(avatarUrlFor({ avatar_storage_key: key }, { baseUrl: "lumaret-files://localhost" })).toBe(url);
    expect(avatarUrlFor({ avatar_storage_key: key.replace("a b", "c d") })).not.toBe(url);
    expect(avatarUrlFor({ avatar_storage_key: "a" })).toBe("/files/a?v=2p");
  });
});

describe("crop dialog geometry", () => {
  it("zoom 1 fits the shorter side to the circle, small pictures and large", () => {
    expect(fitScale(1000, 600)).toBe(0.5);
    expect(fitScale(100, 150)).toBe(3);
    expect(fitScale(1, 1)).toBe(300);
  });
  it("a fitted picture of any shape opens with its centre on the circle's", () => {
    for (const [nw, nh] of [
      [1, 1],
      [200, 120],
      [600, 500],
      [4000, 3000],
      [300, 900],
    ]) {
      const s = fitScale(nw, nh);
      const p = centredPan(nw * s, nh * s);
      expect([p.x + (nw * s) / 2, p.y + (nh * s) / 2]).toEqual([CROP_CENTER, CROP_CENTER]);
    }
  });
  it("a picture larger than the stage is held so the stage stays covered", () => {
    expect(clampPan({ x: 50, y: 50 }, 1000, 1000)).toEqual({ x: 0, y: 0 });
    expect(clampPan({ x: -900, y: -900 }, 1000, 1000)).toEqual({ x: -540, y: -540 });
    expect(centredPan(1000, 600)).toEqual({ x: -270, y: -70 });
  });
  it("a picture smaller than the stage is held so the circle stays covered", () => {
    expect(clampPan({ x: 100, y: -50 }, 300, 300)).toEqual({ x: 80, y: 80 });
    expect(clampPan({ x: -100, y: 100 }, 400, 400)).toEqual({ x: -20, y: 80 });
    expect(centredPan(400, 300)).toEqual({ x: 30, y: 80 });
  });
  it("wheel zoom stops at 1 and 4", () => {
    expect(wheelZoom(1, 100)).toBe(1);
    expect(wheelZoom(3.9, -500)).toBe(4);
    expect(wheelZoom(2, -100)).toBeCloseTo(2.4);
  });
  it("the crop square is centred under the circle and kept inside the image", () => {
    expect(cropSquare({ x: -270, y: -70 }, 1, 1000, 600)).toEqual({ sx: 350, sy: 150, side: 300 });
    expect(cropSquare({ x: 0, y: 0 }, 2, 1000, 1000)).toEqual({ sx: 40, sy: 40, side: 150 });
    // Fitted (scale 0.5, drawn 500 × 300) and centred: the middle square of the picture.
    expect(cropSquare(centredPan(500, 300), 0.5, 1000, 600)).toEqual({ sx: 200, sy: 0, side: 600 });
    // A tiny picture fitted: all of it.
    expect(cropSquare(centredPan(300, 300), 300, 1, 1)).toEqual({ sx: 0, sy: 0, side: 1 });
  });
  it("a pinch keeps the pixel under the fingers", () => {
    const start = { pan: { x: -100, y: -100 }, zoom: 1, mid: { x: 200, y: 200 } };
    expect(pinchPan(start, 2, { x: 200, y: 200 })).toEqual({ x: -400, y: -400 });
  });
  it("zooming keeps the picture's point under the ring's centre (+/−, slider, wheel)", () => {
    // A 1000 × 600 picture fitted (scale 0.5) and panned so the ring sits off the picture's middle.
    const fit = fitScale(1000, 600);
    const under = (pan: { x: number; y: number }, zoom: number) => [
      (CROP_CENTER - pan.x) / (fit * zoom),
      (CROP_CENTER - pan.y) / (fit * zoom),
    ];
    let pan = clampPan({ x: -120, y: -40 }, 1000 * fit, 600 * fit);
    let zoom = 1;
    const framed = under(pan, zoom);
    for (const next of [1.1, 2, 3.5, 2.2, 1.3]) {
      pan = clampPan(zoomAroundRing(pan, zoom, next), 1000 * fit * next, 600 * fit * next);
      zoom = next;
      const [x, y] = under(pan, zoom);
      expect(x).toBeCloseTo(framed[0], 6);
      expect(y).toBeCloseTo(framed[1], 6);
    }
  });
});
