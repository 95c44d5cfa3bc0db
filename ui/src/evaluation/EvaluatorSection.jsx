import { Button } from 'primereact/button';
import { memo, useCallback, useRef } from 'react';
import { MAX_RULES, addRuleChange, composeRule, removeRuleChange, ruleName, ruleTypeOptions } from './evaluate.js';
import styles from './Evaluation.module.css';
import { useEnterPresses } from '../shared/formDialog.js';
import { useToast } from '../shared/toast.jsx';
import StudioDropdown from '../shared/StudioDropdown.jsx';
import { TextField } from '../shared/TextField.jsx';

// The type list and the rules re-render only when they change, not on each key typed into the composer.
const RuleTypeChoice = memo(function RuleTypeChoice({ value, onComposerChange }) {
  return (
    <StudioDropdown
      value={value}
      options={ruleTypeOptions}
      optionLabel="label"
      optionValue="value"
      aria-label="Evaluator type"
      onChange={(e) => onComposerChange({ type: e.value })}
    />
  );
});

const RuleList = memo(function RuleList({ rules, editModelParameters }) {
  if (rules.length === 0) return null;
  return (
    <ul className={styles.rules}>
      {rules.map((rule, i) => (
        // Rules have no ids: a rule is its place in the list.
        <li key={i} className={styles.rule}>
          <span className={styles.ruleText}>
            {ruleName(rule, i)} · {rule.type !== undefined && rule.type !== null && String(rule.type) !== '' ? String(rule.type) : 'rule'}
          </span>
          <Button
            label="Remove"
            size="small"
            text
            severity="danger"
            onClick={() => editModelParameters(removeRuleChange(i))}
          />
        </li>
      ))}
    </ul>
  );
});

// The evaluator section of the "Model params" tab. Rules live under `evaluators` in the parameters text.
export default function EvaluatorSection({ rules, composer, onComposerChange, editModelParameters }) {
  const toast = useToast();
  const lengthType = composer.type === 'minLength' || composer.type === 'maxLength';

  // Reads the form as it is when pressed, so the Enter handler stays the same while the name is typed and the
  // value field is not re-rendered by each of those keys.
  const latest = useRef(null);
  latest.current = { composer, rules };
  const add = useCallback(() => {
    const built = composeRule(latest.current.composer, latest.current.rules.length);
    if (!built.rule) {
      toast.show(built.severity, 'Evaluators', built.detail);
      return;
    }
    editModelParameters(addRuleChange(built.rule));
    onComposerChange({ name: '', value: '' });
  }, [toast, editModelParameters, onComposerChange]);
  const full = rules.length >= MAX_RULES;
  // Enter in the value field presses "Add", refused as the disabled button is.
  const onValueEnter = useEnterPresses(add, full);

  const onName = useCallback((name) => onComposerChange({ name }), [onComposerChange]);
  const onValue = useCallback((value) => onComposerChange({ value }), [onComposerChange]);

  return (
    <div className={styles.section}>
      <span className={styles.hint}>Evaluators (max 6)</span>
      <div className={styles.composer}>
        <TextField placeholder="Evaluator name" aria-label="Evaluator name" value={composer.name} onText={onName} />
        <RuleTypeChoice value={composer.type} onComposerChange={onComposerChange} />
        <TextField
          placeholder={lengthType ? 'Number' : 'Value'}
          aria-label="Evaluator value"
          value={composer.value}
          onText={onValue}
          onKeyDown={onValueEnter}
        />
        <Button label="Add" size="small" disabled={full} onClick={add} />
      </div>
      <RuleList rules={rules} editModelParameters={editModelParameters} />
    </div>
  );
}
