import { describe, expect, it } from "vitest";
import {
  avatarColor,
  avatarFontSize,
  avatarInitials,
  avatarUrlFor,
  centredPan,
  clampPan,
  cropSquare,
  pinchPan,
  wheelZoom,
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
  it("a large image is held so the circle stays covered", () => {
    expect(clampPan({ x: 50, y: 50 }, 1000, 1000)).toEqual({ x: 0, y: 0 });
    expect(clampPan({ x: -900, y: -900 }, 1000, 1000)).toEqual({ x: -540, y: -540 });
    expect(centredPan(1000, 600)).toEqual({ x: -270, y: -70 });
  });
  it("an image smaller than the stage sits at the left and top edges", () => {
    expect(centredPan(300, 200)).toEqual({ x: 0, y: 0 });
    expect(clampPan({ x: 100, y: -50 }, 300, 200)).toEqual({ x: 0, y: 0 });
  });
  it("wheel zoom stops at 1 and 4", () => {
    expect(wheelZoom(1, 100)).toBe(1);
    expect(wheelZoom(3.9, -500)).toBe(4);
    expect(wheelZoom(2, -100)).toBeCloseTo(2.4);
  });
  it("the crop square is centred under the circle and kept inside the image", () => {
    expect(cropSquare({ x: -270, y: -70 }, 1, 1000, 600)).toEqual({ sx: 350, sy: 150, side: 300 });
    expect(cropSquare({ x: 0, y: 0 }, 2, 1000, 1000)).toEqual({ sx: 40, sy: 40, side: 150 });
    // A picture smaller than the square starts at its corner.
    expect(cropSquare({ x: 0, y: 0 }, 1, 200, 200).sx).toBe(-100);
  });
  it("a pinch keeps the pixel under the fingers", () => {
    const start = { pan: { x: -100, y: -100 }, zoom: 1, mid: { x: 200, y: 200 } };
    expect(pinchPan(start, 2, { x: 200, y: 200 })).toEqual({ x: -400, y: -400 });
  });
});
