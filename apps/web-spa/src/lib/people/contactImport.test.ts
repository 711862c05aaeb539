import { describe, expect, it } from "vitest";
import { decodeImportedFile, isVCardFileName, parseCsv, parseVCard } from "./contactImport";

describe("parseCsv", () => {
  it.each([
    ["empty file", "", []],
    ["header only", "昵称,姓名\n", []],
    ["BOM before the first header", "\uFEFF昵称,电话\n小王,123\n", [{ nickname: "小王", phone: "123" }]],
    [
      "headers trimmed and case-insensitive; 手机号 is not an alias",
      "Nickname ,PHONE,手机号\nTom,1,2\n",
      [{ nickname: "Tom", phone: "1" }],
    ],
    ["only 姓名 filled: it becomes the nickname", "昵称,姓名\n,张三\n", [{ nickname: "张三", name: null }]],
    ["row without nickname or name is skipped", "昵称,公司\n,ACME\nA,\n", [{ nickname: "A" }]],
    [
      "quoted comma, doubled quote and line break stay in the cell",
      '昵称,公司,地址\r\nA,"Foo, ""Bar""","L1\r\nL2"\r\n',
      [{ nickname: "A", company: 'Foo, "Bar"', address: "L1\r\nL2" }],
    ],
    ["literal quotes around a nickname go, a company keeps them", '昵称,公司\n"""Q""","""C"""\n', [{ nickname: "Q", company: '"C"' }]],
    ["rightmost filled of two nickname columns wins", "nickname,昵称\nleft,right\nonly,\n", [{ nickname: "right" }, { nickname: "only" }]],
    ["CR-only line ends and a last row without a line end", "nick\rA\rB", [{ nickname: "A" }, { nickname: "B" }]],
    [
      "Chinese headers map every field",
      "昵称,姓名,公司,职位,地址,邮箱,电话,微信\n阿明,李明,腾讯,工程师,深圳,m@x.cn,138,wx1\n",
      [
        {
          nickname: "阿明",
          name: "李明",
          company: "腾讯",
          title: "工程师",
          address: "深圳",
          email: "m@x.cn",
          phone: "138",
          wechat: "wx1",
        },
      ],
    ],
    ["a trailing comma adds no cell; a short row is fine", "nick,company,\nA\n", [{ nickname: "A" }]],
    ["doubled quotes inside a quoted nickname stay", '昵称,公司\n"Li ""Lee""",X\n', [{ nickname: 'Li "Lee"', company: "X" }]],
    [
      "blanks around a quoted cell shift no column",
      '昵称,公司,电话\n"A" ,B,1\nC, "D, E" ,2\n',
      [
        { nickname: "A", company: "B", phone: "1" },
        { nickname: "C", company: "D, E", phone: "2" },
      ],
    ],
  ])("%s", (_, text, want) => {
    expect(parseCsv(text)).toEqual(want);
  });
});

const card = (...lines: string[]) => ["BEGIN:VCARD", ...lines, "END:VCARD"].join("\r\n") + "\r\n";

describe("parseVCard", () => {
  it.each([
    [
      "N gives given then family; FN the name",
      card("VERSION:3.0", "N:Zhang;San;;;", "FN:Zhang San"),
      [{ nickname: "San Zhang", name: "Zhang San" }],
    ],
    ["CJK family and given join family first without a blank", card("N:张;三;;;", "FN:张三"), [{ nickname: "张三", name: "张三" }]],
    ["only a family name", card("N:张;;;;"), [{ nickname: "张" }]],
    ["only FN becomes the nickname", card("FN:Solo"), [{ nickname: "Solo", name: null }]],
    ["no name at all is dropped", card("EMAIL:x@y.z"), []],
    [
      "ORG first component; ADR street to country",
      card("FN:A", "ORG:ACME;Sales", "ADR:;;Street 1;City;;100000;China"),
      [{ nickname: "A", name: null, company: "ACME", address: "Street 1, City, 100000, China" }],
    ],
    [
      "a later cell TEL wins over an untyped one",
      card("FN:A", "TEL:111", "TEL;TYPE=CELL:222"),
      [{ nickname: "A", name: null, phone: "222" }],
    ],
    ["two untyped numbers keep the first", card("FN:A", "TEL:111", "TEL:222"), [{ nickname: "A", name: null, phone: "111" }]],
    [
      "vCard 2.1 bare CELL type",
      card("VERSION:2.1", "FN:A", "TEL;HOME:111", "TEL;CELL;VOICE:222"),
      [{ nickname: "A", name: null, phone: "222" }],
    ],
    [
      "vCard 4.0 tel: address and quoted type list",
      card("VERSION:4.0", "FN:A", 'TEL;VALUE=uri;TYPE="voice,cell":tel:+86-138'),
      [{ nickname: "A", name: null, phone: "+86-138" }],
    ],
    ["X-WECHAT and X-WX", card("FN:A", "X-WX:wx9"), [{ nickname: "A", name: null, wechat: "wx9" }]],
    [
      "folded line joined without the blank",
      card("FN:Very Long", " Name", "TITLE:Chief\r\n\tOfficer"),
      [{ nickname: "Very LongName", name: null, title: "ChiefOfficer" }],
    ],
    [
      "grouped properties are read",
      card("FN:A", "item1.EMAIL;type=INTERNET;type=pref:a@b.c", "item2.ADR;type=HOME:;;Road 2;Town;;;"),
      [{ nickname: "A", name: null, email: "a@b.c", address: "Road 2, Town" }],
    ],
    [
      "backslash escapes are undone, escaped semicolons stay in a component",
      card("FN:A\\, B", "ORG:X\\;Y;Dept", "TITLE:L1\\nL2"),
      [{ nickname: "A, B", name: null, company: "X;Y", title: "L1\nL2" }],
    ],
    ["a first card without END is lost", "BEGIN:VCARD\nFN:Lost\nBEGIN:VCARD\nFN:Kept\nEND:VCARD\n", [{ nickname: "Kept", name: null }]],
    [
      "an unfinished last card still counts; lines outside cards ignored",
      "FN:Out\nbegin:vcard\nFN:Tail",
      [{ nickname: "Tail", name: null }],
    ],
    ["BOM and lowercase property names", "\uFEFFBEGIN:VCARD\nfn:Low\nEND:VCARD", [{ nickname: "Low", name: null }]],
    ["a value keeps its later colons", card("FN:A", "EMAIL:mailto:a@b.c"), [{ nickname: "A", name: null, email: "mailto:a@b.c" }]],
  ])("%s", (_, text, want) => {
    expect(parseVCard(text)).toEqual(want);
  });

  it("decodes quoted-printable with its charset and soft breaks (vCard 2.1 from a phone)", () => {
    const text = [
      "BEGIN:VCARD",
      "VERSION:2.1",
      "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E5=BC=A0;=E4=B8=89;;;",
      "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E5=BC=A0=E4=B8=89=E4=B8=",
      "=B0",
      "ADR;HOME;QUOTED-PRINTABLE;CHARSET=UTF-8:;;=E4=B8=AD=E5=85=B3=E6=9D=91;=E5=8C=97=E4=BA=AC;;;",
      "ORG;CHARSET=GBK;ENCODING=QUOTED-PRINTABLE:=D6=D0=B9=FA",
      "END:VCARD",
    ].join("\r\r\n");
    expect(parseVCard(text)).toEqual([{ nickname: "张三", name: "张三丰", address: "中关村, 北京", company: "中国" }]);
  });

  it("leaves no carriage return in values with CR CR LF line ends", () => {
    const got = parseVCard("BEGIN:VCARD\r\r\nFN:A\r\r\nEMAIL:a@b.c\r\r\n TAIL\r\r\nEND:VCARD\r\r\n");
    expect(got).toEqual([{ nickname: "A", name: null, email: "a@b.cTAIL" }]);
  });

  it("reads several cards, in order, from a file of mixed versions", () => {
    const text = [
      card("VERSION:2.1", "N:Li;Lei", "TEL;CELL:1"),
      card("VERSION:3.0", "FN:Han Meimei", "EMAIL;TYPE=INTERNET:h@m.m"),
      card("VERSION:4.0", "FN:王五", "N:王;五;;;"),
    ].join("");
    expect(parseVCard(text).map((c) => c.nickname)).toEqual(["Lei Li", "Han Meimei", "王五"]);
  });
});

it.each([
  ["a.vcf", true],
  ["A.VCARD", true],
  ["x.csv", false],
  ["vcf", false],
])("file %s goes to the vCard parser: %s", (name, want) => {
  expect(isVCardFileName(name)).toBe(want);
});

const bytes = (...parts: (string | number[])[]) =>
  Uint8Array.from(parts.flatMap((p) => (typeof p === "string" ? [...new TextEncoder().encode(p)] : p)));
// 昵称,姓名 / 张三,张三丰 and 会议 in GBK, as Chinese spreadsheet programs save them.
const GBK_SHEET = [
  0xea, 0xc7, 0xb3, 0xc6, 0x2c, 0xd0, 0xd5, 0xc3, 0xfb, 0x0a, 0xd5, 0xc5, 0xc8, 0xfd, 0x2c, 0xd5, 0xc5, 0xc8, 0xfd, 0xb7, 0xe1, 0x0a,
];

describe("decodeImportedFile", () => {
  it.each([
    ["UTF-8", bytes("昵称\n张三\n"), "昵称\n张三\n"],
    ["UTF-8 with its mark", bytes([0xef, 0xbb, 0xbf], "昵称"), "昵称"],
    ["UTF-16LE with its mark", bytes([0xff, 0xfe, 0x35, 0x66, 0xf0, 0x79]), "昵称"],
    ["UTF-16BE with its mark", bytes([0xfe, 0xff, 0x66, 0x35, 0x79, 0xf0]), "昵称"],
    ["GBK without a mark", bytes(GBK_SHEET), "昵称,姓名\n张三,张三丰\n"],
    ["the Windows code page's euro sign", bytes([0xbb, 0xe1, 0xd2, 0xe9, 0x80]), "会议€"],
  ])("reads %s", (_, input, want) => {
    expect(decodeImportedFile(input)).toEqual({ text: want });
  });

  it.each([
    ["bytes no encoding here reads", bytes("nick\n", [0x41, 0xff, 0x42])],
    ["a marked UTF-8 file with a broken sequence", bytes([0xef, 0xbb, 0xbf], "A", [0xc3])],
    ["an odd UTF-16 file", bytes([0xff, 0xfe, 0x41])],
  ])("refuses %s, naming the encodings it reads", (_, input) => {
    expect(decodeImportedFile(input).error).toMatch(/既不是 UTF-8 也不是 GBK\/GB18030/);
  });

  it("refuses a file whose text was already damaged", () => {
    expect(decodeImportedFile(bytes("nick\n张\uFFFD\n")).error).toMatch(/替换字符/);
  });

  it("a GBK sheet with Chinese headers and a raw GBK vCard parse to the right names", () => {
    expect(parseCsv(decodeImportedFile(bytes(GBK_SHEET)).text!)).toEqual([{ nickname: "张三", name: "张三丰" }]);
    // BEGIN:VCARD / FN:张三 / END:VCARD
    const vcf = bytes("BEGIN:VCARD\r\nFN:", [0xd5, 0xc5, 0xc8, 0xfd], "\r\nEND:VCARD\r\n");
    expect(parseVCard(decodeImportedFile(vcf).text!)).toEqual([{ nickname: "张三", name: null }]);
  });
});
