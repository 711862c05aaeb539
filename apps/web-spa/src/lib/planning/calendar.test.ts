import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { groupByLocalDay, monthRange, weekDays, weekRange } from "./calendar";
import { fromLocalInput, localDateKey, plusOneHour, toLocalInput } from "./time";

// Node reads TZ again whenever it is assigned, so each block runs in its own zone.
function inZone(tz: string, body: () => void) {
  describe(`in ${tz}`, () => {
    const before = process.env.TZ;
    beforeAll(() => {
      process.env.TZ = tz;
    });
    afterAll(() => {
      process.env.TZ = before;
    });
    body();
  });
}

for (const tz of ["Asia/Shanghai", "America/New_York"]) {
  inZone(tz, () => {
    it("groups by the local day, not by the date in the ISO text", () => {
      // 23:30 local on 30 June, whatever UTC date that falls on.
      const late = fromLocalInput("2024-06-30T23:30")!;
      const early = fromLocalInput("2024-06-30T08:00")!;
      const july = fromLocalInput("2024-07-01T09:00")!;
      const groups = groupByLocalDay(
        [
          { id: "b", start_at: late },
          { id: "c", start_at: july },
          { id: "a", start_at: early },
        ],
        monthRange(0, new Date(2024, 5, 15)),
      );
      expect(groups.map((g) => [g.key, g.items.map((e) => e.id)])).toEqual([
        ["2024-06-30", ["a", "b"]],
        ["2024-07-01", ["c"]],
      ]);
    });

    it("a month's range reaches the end of the following month's first day", () => {
      const r = monthRange(0, new Date(2024, 5, 15));
      expect(toLocalInput(r.start.toISOString())).toBe("2024-06-01T00:00");
      expect(toLocalInput(r.end.toISOString())).toBe("2024-07-01T23:59");
      const groups = groupByLocalDay([{ start_at: fromLocalInput("2024-07-02T00:00") }], r);
      expect(groups).toEqual([]);
      expect(monthRange(1, new Date(2024, 11, 31)).start.getMonth()).toBe(0);
    });

    it("weeks count calendar days across DST changes", () => {
      // 10 March and 3 November 2024 are DST changes in New York; every day must be a local midnight.
      for (const d of [new Date(2024, 2, 10, 12), new Date(2024, 10, 3, 12)]) {
        const days = weekDays(weekRange(0, d));
        expect(days.every((x) => x.getHours() === 0)).toBe(true);
        expect(days.map((x) => x.getDay())).toEqual([1, 2, 3, 4, 5, 6, 0]);
      }
      const days = weekDays(weekRange(0, new Date(2024, 2, 10, 12))).map(localDateKey);
      expect(days).toEqual(["2024-03-04", "2024-03-05", "2024-03-06", "2024-03-07", "2024-03-08", "2024-03-09", "2024-03-10"]);
      const next = weekRange(1, new Date(2024, 2, 10, 12));
      expect(localDateKey(next.start)).toBe("2024-03-11");
      expect(localDateKey(next.end)).toBe("2024-03-17");
    });

    it("local field values travel as UTC and come back unchanged", () => {
      for (const v of ["2024-03-10T01:30", "2024-11-03T12:00", "2024-06-30T23:30"]) {
        const utc = fromLocalInput(v)!;
        expect(utc).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:00\.000Z$/);
        expect(toLocalInput(utc)).toBe(v);
      }
      expect(fromLocalInput("")).toBeNull();
      expect(fromLocalInput("2024-06-30")).toBeNull();
      expect(toLocalInput("not a time")).toBe("");
      expect(plusOneHour("2024-06-30T23:30")).toBe("2024-07-01T00:30");
    });
  });
}
