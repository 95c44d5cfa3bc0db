// A choice of one among a few options, drawn as a row of buttons. Every option is a button of its own, so Tab
// reaches each and Enter and Space choose it, as a click does; the arrow keys move the choice along the row.
import { useRef } from 'react';

const STEPS = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 };

export default function ChoiceGroup({
  id, value, options, onChange, label, className = 'p-selectbutton p-button-group p-component',
  optionClassName = 'p-button p-component', chosenClassName = 'p-highlight',
}) {
  const buttons = useRef([]);
  const choose = (option) => {
    if (option.value !== value) onChange(option.value);
  };
  const onKeyDown = (event, index) => {
    const step = STEPS[event.key];
    if (!step || event.altKey || event.ctrlKey || event.metaKey) return;
    event.preventDefault();
    const next = (index + step + options.length) % options.length;
    buttons.current[next]?.focus();
    choose(options[next]);
  };
  return (
    <div id={id} role="radiogroup" aria-label={label} className={className}>
      {options.map((option, i) => {
        const chosen = option.value === value;
        return (
          <button
            key={option.value}
            ref={(el) => {
              buttons.current[i] = el;
            }}
            type="button"
            role="radio"
            aria-checked={chosen}
            className={chosen ? `${optionClassName} ${chosenClassName}` : optionClassName}
            onClick={() => choose(option)}
            onKeyDown={(event) => onKeyDown(event, i)}
          >
            {option.label}
          </button>
        );
      })}
    </div>
  );
}
