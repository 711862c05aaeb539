import { Link } from "react-router-dom";

export default function NotFound() {
  return (
    <div className="page not-found">
      <h1>页面不存在</h1>
      <p>这个地址没有对应的页面，可能链接已失效。</p>
      <Link to="/today">返回今日</Link>
    </div>
  );
}
