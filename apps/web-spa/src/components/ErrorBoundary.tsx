import { Component, type ErrorInfo, type ReactNode } from "react";
import { navigateOutsideRouter } from "../lib/navigate";
import { errorText } from "../lib/errorText";

interface Props {
  children: ReactNode;
  fallback?: (error: Error, reset: () => void) => ReactNode;
}

function asError(e: unknown): Error {
  if (e instanceof Error) return e;
  return new Error(errorText(e));
}

export class ErrorBoundary extends Component<Props, { error: Error | null }> {
  state = { error: null as Error | null };

  static getDerivedStateFromError(error: unknown) {
    return { error: asError(error) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error("[ErrorBoundary] render failure:", error, info.componentStack);
  }

  reset = () => this.setState({ error: null });

  render() {
    const { error } = this.state;
    if (!error) return this.props.children;
    if (this.props.fallback) return this.props.fallback(error, this.reset);
    return (
      <div className="error-panel" role="alert">
        <h1>页面渲染出错</h1>
        <p>当前页面遇到未捕获的异常，已阻止整个应用变成白屏。请截图右侧错误信息反馈给开发者。</p>
        <pre className="error-panel__trace">{`${error.name}: ${error.message}\n\n${error.stack ?? "(no stack)"}`}</pre>
        <div className="error-panel__buttons">
          <button type="button" onClick={this.reset}>
            重试
          </button>
          <button
            type="button"
            onClick={() => {
              navigateOutsideRouter("/today");
              this.reset();
            }}
          >
            返回首页
          </button>
        </div>
      </div>
    );
  }
}
