// Stand-in page used when the real front end was not built: proves the call channel end to end.
const status = document.getElementById("status");
const answer = document.getElementById("answer");

async function invoke(cmd, args = {}) {
  if (window.__LUMARET__) return window.__LUMARET__.invoke(cmd, args);
  // Outside the desktop shell (the headless bridge) commands are plain HTTP posts.
  const res = await fetch(`/invoke/${cmd}`, { method: "POST", body: JSON.stringify(args) });
  const text = await res.text();
  if (!res.ok) throw text;
  return JSON.parse(text);
}

invoke("get_local_user")
  .then((user) => {
    status.textContent = "本地用户";
    answer.textContent = JSON.stringify(user, null, 2);
  })
  .catch((err) => {
    status.textContent = "调用失败";
    status.className = "error";
    answer.textContent = String(err);
  });
