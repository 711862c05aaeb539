import type { ReactNode } from "react";

export function PageHeader(props: { title: ReactNode; subtitle?: ReactNode; actions?: ReactNode; back?: ReactNode }) {
  return (
    <header className="page-header">
      {props.back ? <div className="page-header__back">{props.back}</div> : null}
      <div className="page-header__row">
        <div className="page-header__titles">
          <h1 className="page-header__title">{props.title}</h1>
          {props.subtitle ? <p className="page-header__subtitle">{props.subtitle}</p> : null}
        </div>
        {props.actions ? <div className="page-header__actions">{props.actions}</div> : null}
      </div>
    </header>
  );
}
