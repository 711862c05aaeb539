import { describe, expect, it } from "vitest";
import { contactEditInput, contactFormInput, emptyContactForm, type ContactFormValues } from "./ContactForm";

const stored: ContactFormValues = {
  nickname: "小李",
  name: "李雷",
  company: "ACME",
  title: "工程师",
  address: "北京",
  email: "li@example.com",
  phone: "110",
  wechat: "wx",
  importance: "high",
  tagIds: ["t1", "t2"],
};

describe("contact form payloads", () => {
  it("an untouched edit sends every field as it was", () => {
    const { tagIds, ...texts } = stored;
    expect(contactEditInput(stored)).toEqual({ ...texts, tag_ids: tagIds });
    expect(Object.values(contactEditInput(stored))).not.toContain(null);
  });

  it("an emptied text goes as null and removing every tag as []: both empty the stored value", () => {
    const sent = contactEditInput({ ...stored, company: "  ", wechat: "", tagIds: [] });
    expect(sent).toMatchObject({ company: null, wechat: null, tag_ids: [] });
    expect(sent.name).toBe("李雷");
  });

  it("the edit never sends the cadence, which the cadence picker owns", () => {
    expect("keep_in_touch_cadence_days" in contactEditInput(stored)).toBe(false);
  });

  it("a new contact sends null for what is left empty, the tags included", () => {
    const sent = contactFormInput({ ...emptyContactForm, nickname: " 阿王 " });
    expect(sent).toMatchObject({ nickname: "阿王", company: null, importance: "low", tag_ids: null });
  });
});
