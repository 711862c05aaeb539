import { describe, expect, it } from "vitest";
import { displayDateTime, formatTyped, monthWeeks, parseDateTime, weekdayOf, withDay } from "./dateTimeText";

describe("typing into the date-and-time field", () => {
  it.each([
    ["2", "2"],
    ["2030", "2030"],
    ["20300", "2030-0"],
    ["203005061", "2030-05-06 1"],
    ["203005061000", "2030-05-06 10:00"],
    ["2030050610001", "2030-05-06 10:00"],
    ["2030-", "2030-"],
    ["2030-5-", "2030-5-"],
    ["2030/5/6 9:05", "2030-5-6 9:05"],
    ["2030年5月6日", "2030-5-6 "],
    ["", ""],
    ["明天", "明天"],
  ])("%j shows %j", (typed, shown) => {
    expect(formatTyped(typed)).toBe(shown);
  });

  it.each([
    ["2030-05-06 10:00", "2030-05-06T10:00"],
    ["203005061000", "2030-05-06T10:00"],
    ["2030-5-6 9:05", "2030-05-06T09:05"],
    ["2030-05-06T10:00", "2030-05-06T10:00"],
    [" 2028-02-29 00:00 ", "2028-02-29T00:00"],
    ["2030-05-06", null],
    ["2030-05-06 10", null],
    ["2030-13-01 10:00", null],
    ["2030-00-01 10:00", null],
    ["2029-02-29 10:00", null],
    ["2030-04-31 10:00", null],
    ["2030-05-06 24:00", null],
    ["2030-05-06 10:60", null],
    ["30-05-06 10:00", null],
    ["", null],
    ["下周一", null],
  ])("%j reads as %j", (typed, value) => {
    expect(parseDateTime(typed)).toBe(value);
  });

  it("shows a value in the typed form, and nothing for none", () => {
    expect(displayDateTime("2030-05-06T10:00")).toBe("2030-05-06 10:00");
    expect(displayDateTime("")).toBe("");
    expect(parseDateTime(displayDateTime("2030-05-06T10:00"))).toBe("2030-05-06T10:00");
  });
});

describe("the field's calendar", () => {
  it("starts its weeks on Monday and fills them from the neighbouring months", () => {
    // December 2026 begins on a Tuesday and ends on a Thursday.
    const weeks = monthWeeks(2026, 12);
    expect(weeks).toHaveLength(5);
    expect(weeks[0][0]).toMatchObject({ key: "2026-11-30", inMonth: false });
    expect(weeks[0][1]).toMatchObject({ key: "2026-12-01", inMonth: true });
    expect(weeks[4][3]).toMatchObject({ key: "2026-12-31", inMonth: true });
    expect(weeks[4][6]).toMatchObject({ key: "2027-01-03", inMonth: false });
    expect(weeks.every((w) => w.length === 7)).toBe(true);
  });

  it("gives a month that begins on Monday no leading days", () => {
    expect(monthWeeks(2027, 2)[0][0]).toMatchObject({ key: "2027-02-01", inMonth: true });
    expect(monthWeeks(2027, 2)).toHaveLength(4);
  });

  it("names the weekday in Chinese", () => {
    expect(weekdayOf("2026-12-20T10:00")).toBe("周日");
    expect(weekdayOf("2026-12-21T10:00")).toBe("周一");
    expect(weekdayOf("")).toBe("");
  });

  it("keeps the time when a day is picked", () => {
    expect(withDay("2030-05-06T10:30", "2030-06-01", "09:00")).toBe("2030-06-01T10:30");
    expect(withDay("", "2030-06-01", "09:00")).toBe("2030-06-01T09:00");
  });
});
