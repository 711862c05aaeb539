import { describe, expect, it } from "vitest";
import { contactEditInput, contactFormInput, emptyContactForm, type ContactFormValues } from "./ContactForm";
import type { Contact } from "../../lib/adapter";

const form: ContactFormValues = {
  nickname: "小李",
  name: "李雷",
  company: "ACME",
  title: "工程师",
  address: "",
  email: "li@example.com",
  phone: "110",
  wechat: "wx",
  importance: "high",
  tagIds: ["t1", "t2"],
};
// The contact the form was filled from: no address stored.
const { tagIds, ...texts } = form;
const stored = { id: "c", ...texts, address: null, tags: tagIds.map((id) => ({ id, name: id })) } as unknown as Contact;

describe("contact form payloads", () => {
  it("an edit sends only the fields changed, the tags as the whole chosen list", () => {
    expect(contactEditInput(form, form, stored)).toEqual({});
    expect(contactEditInput({ ...form, company: " Initech " }, form, stored)).toEqual({ company: "Initech" });
    expect(contactEditInput({ ...form, tagIds: ["t2", "t3"] }, form, stored)).toEqual({ tag_ids: ["t2", "t3"] });
  });

  it("an emptied text goes as null and removing every tag as []: both empty the stored value", () => {
    const sent = contactEditInput({ ...form, company: "  ", wechat: "", tagIds: [] }, form, stored);
    expect(sent).toEqual({ company: null, wechat: null, tag_ids: [] });
  });

  it("the edit never sends the cadence, which the cadence picker owns", () => {
    expect("keep_in_touch_cadence_days" in contactEditInput({ ...form, name: "李" }, form, stored)).toBe(false);
  });

  it("a new contact sends null for what is left empty, the tags included", () => {
    const sent = contactFormInput({ ...emptyContactForm, nickname: " 阿王 " });
    expect(sent).toMatchObject({ nickname: "阿王", company: null, importance: "low", tag_ids: null });
  });
});
